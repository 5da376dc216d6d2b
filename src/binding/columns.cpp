// Long columns: the allocation of result columns, and columns written to
// and read from files.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
// first written; a few huge pages cost one fault each. Only advice: where
// the kernel has no such pages, or has them off, nothing changes.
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

// The system's text for the error number `code`, or `otherwise` when there
// is none.
const char* reason(int code, const char* otherwise) {
  return code != 0 ? std::strerror(code) : otherwise;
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

// A count or position given from R: a whole number from 0 to `max`, checked
// before it is cast (a cast of NaN, infinity or a number beyond the range
// of the type is undefined).
double whole_count(SEXP x, const char* what, double max) {
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) || XLENGTH(x) != 1)
    Rf_error("%s must be a single number", what);
  const double v = Rf_asReal(x);
  if (!(v >= 0 && v <= max && v == static_cast<double>(static_cast<std::int64_t>(v))))
    Rf_error("%s must be a whole number from 0 to %.0f", what, max);
  return v;
}

// The largest count of elements, and of bytes in a file, taken from R.
constexpr double max_elements = static_cast<double>(R_XLEN_T_MAX);
constexpr double max_bytes = 9007199254740992.0;  // 2^53, exact in a double

// A checksum of n elements of `size` bytes from data: a sum of the elements'
// bits, each mixed with its position (splitmix64's finaliser), to 53 bits so
// that R holds it exactly. Rows that are missing, moved or changed give
// another sum, save for a chance of 2^-53.
double checksum(const char* data, std::size_t size, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t w = 0;
    std::memcpy(&w, data + i * size, size);
    std::uint64_t z = w + (i + 1) * UINT64_C(0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
    sum += z ^ (z >> 31);
  }
  return static_cast<double>(sum >> 11);
}

// The elements of x from `from` on, `count` of them, checked to lie within
// x: their address.
const char* column_rows(SEXP x, SEXP from, SEXP count, double* n) {
  const double length = static_cast<double>(XLENGTH(x));
  const double first = whole_count(from, "the first row", max_elements);
  *n = whole_count(count, "the count of rows", max_elements);
  if (first + *n > length) Rf_error("the rows must lie within the column");
  return static_cast<const char*>(elements(x)) +
         static_cast<std::size_t>(first) * element_size(x);
}

bool numeric_column(SEXP x) {
  return TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == LGLSXP;
}

}  // namespace

SEXP alloc_column(SEXPTYPE type, R_xlen_t n) {
  SEXP column = Rf_allocVector(type, n);
  advise_huge_pages(elements(column), static_cast<std::size_t>(n) * element_size(column));
  return column;
}

// tarnu_read_columns: columns of n values each, column k read from the file
// paths[k] after its first `skip` bytes: integers where integer[k] is TRUE,
// doubles otherwise. It reads into the new columns directly (R's readBin
// and a copy into place would touch every page twice). A file with fewer
// values is an error.
SEXP tarnu_read_columns(SEXP paths, SEXP integer, SEXP n_values, SEXP skip) {
  if (TYPEOF(paths) != STRSXP || TYPEOF(integer) != LGLSXP ||
      XLENGTH(integer) != XLENGTH(paths))
    Rf_error("reading result columns requires paths, integer flags and a count");
  const R_xlen_t n = static_cast<R_xlen_t>(whole_count(n_values, "the count of values",
                                                       max_elements));
  const double offset = whole_count(skip, "the bytes to skip", max_bytes);
  const R_xlen_t count = XLENGTH(paths);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
  for (R_xlen_t k = 0; k < count; ++k) {
    const bool is_integer = LOGICAL(integer)[k] == TRUE;
    SEXP column = alloc_column(is_integer ? INTSXP : REALSXP, n);
    SET_VECTOR_ELT(result, k, column);
    const char* path = Rf_translateChar(STRING_ELT(paths, k));
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    const std::size_t read =
        file == nullptr || !seek_to(file, offset)
            ? 0
            : std::fread(elements(column), element_size(column),
                         static_cast<std::size_t>(n), file);
    const int failure = errno;
    if (file != nullptr) std::fclose(file);
    if (read != static_cast<std::size_t>(n))
      Rf_error("could not read %.0f values from the result file '%s': %s",
               static_cast<double>(n), path, reason(failure, "the file is too short"));
  }
  UNPROTECT(1);
  return result;
}

// tarnu_checksum: the checksum of `count` values of the column x (doubles,
// integers or logicals) from its element `from` on (counted from 0); see
// checksum().
SEXP tarnu_checksum(SEXP x, SEXP from, SEXP count) {
  if (!numeric_column(x)) Rf_error("a checksum requires a numeric column");
  double n;
  const char* data = column_rows(x, from, count, &n);
  return Rf_ScalarReal(checksum(data, element_size(x), static_cast<std::size_t>(n)));
}

// tarnu_write_values: writes `count` values of the column x (doubles,
// integers or logicals, the last as integers) from its element `from` on
// (both counted from 0) into the file `path`, which must exist, as its
// elements from `at` on, where writeBin() would put them. Written straight
// from the column (writeBin() first copies the values it writes to new
// memory, a page fault for every page of it). Returns the checksum of the
// values written (see tarnu_checksum); an error with the system's reason
// when a write fails.
SEXP tarnu_write_values(SEXP x, SEXP from, SEXP count, SEXP path, SEXP at) {
  if (!numeric_column(x) || TYPEOF(path) != STRSXP || XLENGTH(path) != 1)
    Rf_error("writing values requires a numeric column and a path");
  double n;
  const char* data = column_rows(x, from, count, &n);
  const std::size_t size = element_size(x);
  const double position = whole_count(at, "the position in the file", max_bytes / size);
  if ((position + n) * static_cast<double>(size) > max_bytes)
    Rf_error("the values must end within %.0f bytes", max_bytes);
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  // the first failure's reason: buffered writes often fail only at the close
  errno = 0;
  std::FILE* file = std::fopen(name, "r+b");
  bool ok = file != nullptr;
  int failure = errno;
  if (ok) {
    ok = seek_to(file, position * static_cast<double>(size)) &&
         std::fwrite(data, size, static_cast<std::size_t>(n), file) ==
             static_cast<std::size_t>(n);
    failure = errno;
    if (std::fclose(file) != 0) {
      if (ok) failure = errno;
      ok = false;
    }
  }
  if (!ok)
    Rf_error("could not write %.0f values to the file '%s': %s", n, name,
             reason(failure, "unknown error"));
  return Rf_ScalarReal(checksum(data, size, static_cast<std::size_t>(n)));
}

// tarnu_keep_freed_memory: makes the C library keep the memory R frees for
// later allocations of this process, rather than give it back to the
// system. For a worker forked to compute chunks one after the other: there
// the vectors of a chunk (columns of 10^5 rows, about 1 MB each) are mapped
// afresh and their memory unmapped or trimmed when R frees them, so that
// every chunk takes new pages, a page fault each; kept, the next chunk
// reuses them. The worker ends with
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

// tarnu_new_columns: columns of n elements each, integers where integer[k]
// is TRUE and doubles otherwise, their values not set: for a result that
// its caller fills in whole before anything reads it (a zeroed column
// would be written twice).
SEXP tarnu_new_columns(SEXP integer, SEXP n_values) {
  if (TYPEOF(integer) != LGLSXP) Rf_error("the column types must be logical");
  const R_xlen_t n = static_cast<R_xlen_t>(whole_count(n_values, "the count of rows",
                                                        max_elements));
  const R_xlen_t count = XLENGTH(integer);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
  for (R_xlen_t k = 0; k < count; ++k)
    SET_VECTOR_ELT(out, k, alloc_column(LOGICAL(integer)[k] == TRUE ? INTSXP : REALSXP, n));
  UNPROTECT(1);
  return out;
}

// tarnu_put_rows: copies each column of `parts` into the column of
// `columns` at the same position, from its row `first` (1-based) on, in
// place. For the columns of tarnu_new_columns that one caller owns and
// fills chunk by chunk: R's subassignment would check and convert an index
// per element. Returns NULL.
SEXP tarnu_put_rows(SEXP columns, SEXP first, SEXP parts) {
  if (TYPEOF(columns) != VECSXP || TYPEOF(parts) != VECSXP ||
      XLENGTH(columns) != XLENGTH(parts))
    Rf_error("putting rows requires as many parts as columns");
  const double start = whole_count(first, "the first row", max_elements);
  if (start < 1) Rf_error("the first row must be at least 1");
  for (R_xlen_t k = 0; k < XLENGTH(columns); ++k) {
    SEXP column = VECTOR_ELT(columns, k), part = VECTOR_ELT(parts, k);
    if (TYPEOF(column) != TYPEOF(part) || !numeric_column(column))
      Rf_error("a part must have the type of its column");
    const R_xlen_t at = static_cast<R_xlen_t>(start) - 1;
    if (XLENGTH(part) > XLENGTH(column) - at) Rf_error("the rows must lie within the column");
    if (XLENGTH(part) > 0)
      std::memcpy(static_cast<char*>(elements(column)) +
                      static_cast<std::size_t>(at) * element_size(column),
                  elements(part), static_cast<std::size_t>(XLENGTH(part)) * element_size(part));
  }
  return R_NilValue;
}

// tarnu_rows_above: the positions (from 1, doubles) of the elements of x
// (doubles or integers) above `threshold`, as R's which(x > threshold)
// gives them, in one pass and without its vector of comparisons: missing
// values are not above.
SEXP tarnu_rows_above(SEXP x, SEXP threshold) {
  const int type = TYPEOF(x);
  if ((type != REALSXP && type != INTSXP) || TYPEOF(threshold) != REALSXP ||
      XLENGTH(threshold) != 1)
    Rf_error("finding rows above a threshold requires numbers and a double");
  const double t = REAL(threshold)[0];
  const R_xlen_t n = XLENGTH(x);
  R_xlen_t count = 0;
  if (type == REALSXP) {
    const double* v = REAL(x);
    for (R_xlen_t i = 0; i < n; ++i) count += v[i] > t;
  } else {
    const int* v = INTEGER(x);
    for (R_xlen_t i = 0; i < n; ++i) count += v[i] != NA_INTEGER && v[i] > t;
  }
  SEXP out = Rf_allocVector(REALSXP, count);
  double* rows = REAL(out);
  for (R_xlen_t i = 0, k = 0; k < count; ++i) {
    const bool above = type == REALSXP ? REAL(x)[i] > t
                                       : INTEGER(x)[i] != NA_INTEGER && INTEGER(x)[i] > t;
    if (above) rows[k++] = static_cast<double>(i + 1);
  }
  return out;
}
