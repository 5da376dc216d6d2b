// Processes and folders: helpers forked from the session that end with it,
// whether the owner of a work folder still runs, and the free space of a
// file system.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "binding.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

// A process id given from R: a single whole number above 0.
double process_id(SEXP x) {
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) || XLENGTH(x) != 1)
    Rf_error("a process id must be a single number");
  const double v = Rf_asReal(x);
  if (!(v >= 1 && v <= 4194304 && v == static_cast<double>(static_cast<long>(v))))
    Rf_error("a process id must be a whole number from 1 to 4194304");
  return v;
}

#if !defined(_WIN32)
// Whether the process `id` has ended and waits to be reaped: its state in
// /proc/<id>/stat (the letter after the command's closing parenthesis) is
// Z or X. False where there is no /proc.
bool is_zombie(long id) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char line[512];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  const char* end = std::strrchr(line, ')');
  return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}
#endif

}  // namespace

// tarnu_die_with_parent: called first thing in a process forked from the
// session (`parent`, its process id), makes it end when the session ends,
// even by kill -9, rather than run on as an orphan. On Linux the kernel
// sends it SIGKILL when its parent dies; the parent may have died between
// the fork and this call, so a process whose parent is no longer `parent`
// ends at once. Elsewhere only that check is made (the process then ends
// when it next reads from or writes to its parent). Returns TRUE where the
// kernel watches the parent, FALSE where it cannot.
SEXP tarnu_die_with_parent(SEXP parent) {
  const double expected = process_id(parent);
#if defined(_WIN32)
  (void)expected;
  return Rf_ScalarLogical(FALSE);
#else
  bool watched = false;
#if defined(__linux__)
  watched = prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
#endif
  if (static_cast<double>(getppid()) != expected) {
    kill(getpid(), SIGKILL);
    Rf_error("the session that started this process has ended");  // not reached
  }
  return Rf_ScalarLogical(watched);
#endif
}

// tarnu_process_alive: whether the process `pid` of this machine still
// runs (a process of another user counts; a killed one that its parent has
// not yet reaped, a zombie, does not, where the system tells: Linux).
// Where this cannot be known (Windows), TRUE, so that nothing of a live
// process is ever taken away.
SEXP tarnu_process_alive(SEXP pid) {
  const double id = process_id(pid);
#if defined(_WIN32)
  (void)id;
  return Rf_ScalarLogical(TRUE);
#else
  errno = 0;
  if (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return Rf_ScalarLogical(FALSE);
  return Rf_ScalarLogical(!is_zombie(static_cast<long>(id)));
#endif
}

// tarnu_free_bytes: the bytes that an ordinary user may still write on the
// file system of the existing file or folder `path`; NA where it cannot be
// known (Windows, or the system does not say).
SEXP tarnu_free_bytes(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
    Rf_error("`path` must be a single string");
#if defined(_WIN32)
  return Rf_ScalarReal(NA_REAL);
#else
  struct statvfs info;
  if (statvfs(Rf_translateChar(STRING_ELT(path, 0)), &info) != 0)
    return Rf_ScalarReal(NA_REAL);
  return Rf_ScalarReal(static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize));
#endif
}
