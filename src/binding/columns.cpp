// Long columns: the allocation of result columns, and columns written to
// and read from files.
#include <cstdint>
#include <cstdio>

#include "binding.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The size of a transparent huge page on the platforms that have them.
constexpr std::uintptr_t huge_page_bytes = std::uintptr_t{2} << 20;

// Asks the kernel to back the whole huge pages inside [data, data + bytes)
// with huge pages when they are first touched. A column of a million rows
// spans thousands of ordinary pages, each a page fault when the column is
// first written (some 10 us each on a virtual machine); a few huge pages
// cost one fault each. Only advice: where the kernel has no such pages, or
// has them off, nothing changes.
void advise_huge_pages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
  const std::uintptr_t end = (start + bytes) & ~(huge_page_bytes - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The elements of a column of integers, logicals (stored as integers) or
// doubles, and their size.
void* elements(SEXP column) {
  switch (TYPEOF(column)) {
    case INTSXP: return static_cast<void*>(INTEGER(column));
    case LGLSXP: return static_cast<void*>(LOGICAL(column));
    default: return static_cast<void*>(REAL(column));
  }
}
std::size_t element_size(SEXP column) {
  return TYPEOF(column) == REALSXP ? sizeof(double) : sizeof(int);
}

// Moves the file to its byte `offset` (a whole number), with 64-bit offsets
// on every platform.
bool seek_to(std::FILE* file, double offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

SEXP alloc_column(SEXPTYPE type, R_xlen_t n) {
  SEXP column = Rf_allocVector(type, n);
  advise_huge_pages(elements(column), static_cast<std::size_t>(n) * element_size(column));
  return column;
}

// tarnu_read_columns: columns of n values each, column k read from the file
// paths[k], where writeBin() wrote them: integers where integer[k] is
// TRUE, doubles otherwise. It reads into the new columns directly (R's
// readBin and a copy into place would touch every page twice).
SEXP tarnu_read_columns(SEXP paths, SEXP integer, SEXP n_values) {
  if (TYPEOF(paths) != STRSXP || TYPEOF(integer) != LGLSXP ||
      XLENGTH(integer) != XLENGTH(paths) || TYPEOF(n_values) != REALSXP ||
      XLENGTH(n_values) != 1 || !(REAL(n_values)[0] >= 0))
    Rf_error("reading result columns requires paths, integer flags and a count");
  const R_xlen_t n = static_cast<R_xlen_t>(REAL(n_values)[0]);
  const R_xlen_t count = XLENGTH(paths);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
  for (R_xlen_t k = 0; k < count; ++k) {
    const bool is_integer = LOGICAL(integer)[k] == TRUE;
    SEXP column = alloc_column(is_integer ? INTSXP : REALSXP, n);
    SET_VECTOR_ELT(result, k, column);
    const char* path = Rf_translateChar(STRING_ELT(paths, k));
    std::FILE* file = std::fopen(path, "rb");
    const std::size_t read =
        file == nullptr ? 0
                        : std::fread(elements(column), element_size(column),
                                     static_cast<std::size_t>(n), file);
    if (file != nullptr) std::fclose(file);
    if (read != static_cast<std::size_t>(n))
      Rf_error("could not read %.0f values from the result file '%s'",
               static_cast<double>(n), path);
  }
  UNPROTECT(1);
  return result;
}

// tarnu_write_values: writes `count` values of the column x (doubles,
// integers or logicals, the last as integers) from its element `from` on (both counted from 0) into the file
// `path`, which must exist, as its elements from `at` on, where writeBin()
// would put them. Written straight from the column (writeBin() first copies
// the values it writes to new memory: 0.3 s for 10^7 doubles here, nearly
// all of it page faults). Returns NULL.
SEXP tarnu_write_values(SEXP x, SEXP from, SEXP count, SEXP path, SEXP at) {
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) ||
      TYPEOF(path) != STRSXP ||
      XLENGTH(path) != 1)
    Rf_error("writing values requires a numeric column and a path");
  const double first = Rf_asReal(from), n = Rf_asReal(count), position = Rf_asReal(at);
  if (!(first >= 0 && n >= 0 && position >= 0 &&
        first + n <= static_cast<double>(XLENGTH(x))))
    Rf_error("writing values requires rows within the column");
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  const std::size_t size = element_size(x);
  const char* data = static_cast<const char*>(elements(x)) +
                     static_cast<std::size_t>(first) * size;
  std::FILE* file = std::fopen(name, "r+b");
  bool ok = file != nullptr;
  if (ok) {
    ok = seek_to(file, position * static_cast<double>(size)) &&
         std::fwrite(data, size, static_cast<std::size_t>(n), file) ==
             static_cast<std::size_t>(n);
    ok = std::fclose(file) == 0 && ok;
  }
  if (!ok)
    Rf_error("could not write %.0f values to the file '%s'", n, name);
  return R_NilValue;
}

// tarnu_keep_freed_memory: makes the C library keep the memory R frees for
// later allocations of this process, rather than give it back to the
// system. For a worker forked to compute chunks one after the other: there
// the vectors of a chunk (columns of 10^5 rows, about 1 MB each) are mapped
// afresh and their memory unmapped or trimmed when R frees them, so that
// every chunk takes new pages, a page fault each (7,600 per chunk of 10^5
// rows, measured); kept, the next chunk reuses them. The worker ends with
// its task, and its memory with it. Only glibc has these settings; a
// no-op elsewhere. Returns TRUE when the settings were taken.
SEXP tarnu_keep_freed_memory(void) {
#if defined(__GLIBC__)
  // the C library's largest threshold for mapping (32 MiB on 64-bit
  // systems), and never trimming below a gibibyte
  const int mapped = mallopt(M_MMAP_THRESHOLD, 32 << 20);
  const int trimmed = mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return Rf_ScalarLogical(mapped == 1 && trimmed == 1);
#else
  return Rf_ScalarLogical(FALSE);
#endif
}
