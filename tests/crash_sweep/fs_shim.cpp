// The shim of fs_shim.h. Each wrapper asks which set-up applies to the calling thread (its own
// scope, else the process's when preloaded), counts and traces the call, acts on the fault or
// on the emulated medium, and otherwise hands the call on to the next definition (the C
// library's, or a sanitizer's interceptor in front of it), found with dlsym(RTLD_NEXT).
//
// The fortified wrappers of open would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include "fs_shim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The wrappers' set-up and running totals. The counters are atomic because threads without a scope
// of their own share the process's state, while the trace string needs no lock: it belongs to one
// thread's scope.
struct ShimState {
  FsMedium medium = FsMedium::native;
  FsFault fault;
  std::atomic<bool> armed{false};
  std::atomic<long> calls{0};
  std::atomic<bool> reached{false};
  std::string* trace = nullptr;  // thread form
  int trace_fd = -1;             // process form
};

ShimState process_state;
// Stays false until the environment has been read, and until then calls from threads without a
// scope pass straight through.
bool process_configured = false;
// The initial-exec model reads this pointer at a fixed offset from the thread pointer, so looking
// it up inside a wrapped call never triggers lazy allocation of thread storage.
thread_local ShimState* thread_state __attribute__((tls_model("initial-exec"))) = nullptr;

// A scope hides the process's set-up completely, so its calls don't advance the process's count.
// Null means that neither applies and the wrapper is transparent.
ShimState* current_state() {
  if (thread_state) return thread_state;
  return process_configured ? &process_state : nullptr;
}

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
// The function-local static looks the symbol up once, on the wrapper's first call, and decltype
// takes the pointer's type from the declared function, so the two can't drift apart.
#define QUENBRELL_NEXT(fn) static const auto next_##fn = next_definition<decltype(&::fn)>(#fn)

// Appends to a line buffer, never past its end.
struct Line {
  char text[1024];
  std::size_t size = 0;

  // vsnprintf returns the length it wanted, not what it wrote, so the sum is capped at the last
  // usable index. With size 1000 and a 50-byte piece the size becomes 1023, not 1050, and later
  // pieces are dropped.
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (size >= sizeof text - 1) return;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text + size, sizeof text - size, fmt, args);
    va_end(args);
    if (n > 0) size = std::min(sizeof text - 1, size + static_cast<std::size_t>(n));
  }
  // Quotes, backslashes and bytes outside printable ASCII become \xNN, which keeps one call on one
  // trace line whatever the file is called. Stopping 8 bytes short leaves room for a last
  // four-character escape and the closing quote. A null name prints as "".
  void name(const char* s) {
    add("\"");
    for (; s && *s && size < sizeof text - 8; ++s) {
      const unsigned char c = static_cast<unsigned char>(*s);
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
        add("\\x%02x", c);
      else
        add("%c", c);
    }
    add("\"");
  }
  // A descriptor as the last component of what it stands for: "dir <name>" for a folder.
  void fd(int fd) {
    if (fd == AT_FDCWD) {
      add("AT_FDCWD");
      return;
    }
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, hence the byte kept back for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) {
      add("fd %d", fd);
      return;
    }
    target[n] = '\0';
    const char* last = std::strrchr(target, '/');
    add("fd %d ", fd);
    // A target of /tmp/a/pics prints as "pics". The root ends in its only slash and something like
    // a pipe has none, so those are printed whole.
    name(last && last[1] ? last + 1 : target);
  }
};

// strerrorname_np gives null for a number it doesn't know, which %s must not receive.
const char* errno_name(int e) {
  const char* name = ::strerrorname_np(e);
  return name ? name : "E?";
}

// Goes by the raw system call because write is itself wrapped here: tracing through it would count
// the shim's own output and recurse. The loop finishes short writes and gives up silently on an
// error, so a failed trace doesn't disturb the call being traced.
void write_raw(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const long n = ::syscall(SYS_write, fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void emit(ShimState& s, const Line& line) {
  if (s.trace) s.trace->append(line.text, line.size).push_back('\n');
  if (s.trace_fd >= 0) {
    write_raw(s.trace_fd, line.text, line.size);
    write_raw(s.trace_fd, "\n", 1);
  }
}

// One counted call: describe it, ask begin what to do, report the result through end.
class Call {
 public:
  // Whether the call is counted is settled once, so arming during a call can't give it half a
  // trace. fetch_add returns the old value, so numbering starts at 0 and a fault at 0 hits the
  // first counted call.
  Call() : s(current_state()), counted(s && s->armed.load()) {
    if (counted) number = s->calls.fetch_add(1);
  }
  bool traced() const { return counted; }
  // Doesn't depend on arming: an unarmed process still sees the emulated medium's refusals, though
  // they are neither counted nor traced.
  FsMedium medium() const { return s ? s->medium : FsMedium::native; }
  Line line;

  // The errno value the call fails with without being made, or 0 to go on. Before a call the
  // fault stops at, the process stops (SIGSTOP) until it is killed or continued.
  int begin() {
    // A negative position means no fault.
    if (!counted || s->fault.at < 0) return 0;
    // With at = 3 and EIO, call 3 fails, and with from_then_on so do 4, 5 and so on. Without an
    // error number the later calls are left alone, so a stop happens at one call only.
    const bool later = s->fault.from_then_on && s->fault.error != 0 && number > s->fault.at;
    if (number != s->fault.at && !later) return 0;
    s->reached.store(true);
    if (s->fault.intruder) {
      // O_EXCL keeps an existing file from being overwritten. Raw system calls keep the intruder's
      // work out of the count, so later calls keep their numbers. Whether or not the file could be
      // created, the intercepted call then goes ahead and meets whatever is at that name.
      const long fd = ::syscall(SYS_openat, AT_FDCWD, s->fault.intruder,
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      Line mark;
      mark.add("   another program creates ");
      mark.name(s->fault.intruder);
      if (fd >= 0) {
        write_raw(static_cast<int>(fd), "intruder", 8);
        ::syscall(SYS_close, fd);
      } else {
        mark.add(": taken already");
      }
      emit(*s, mark);
      return 0;
    }
    // Remembered so that fail can tell an injected error from one the medium gives.
    if (s->fault.error != 0) return fault_error = s->fault.error;
    Line mark = prefixed();
    mark.add("  <- stopped before this call");
    // Written before the signal: if the process is killed while stopped, this is the trace's last
    // line and shows that the call was never made.
    emit(*s, mark);
    stopped = true;
    ::kill(::getpid(), SIGSTOP);
    return 0;
  }
  // Fails the call with error (when the fault or the medium says so): returns -1.
  long fail(int error) {
    // errno is set after the trace is written, since the trace's own system calls may change it.
    finish(-1, error, error == fault_error ? "  <- injected" : "  <- refused by the medium");
    errno = error;
    return -1;
  }
  // The real call's errno is saved first and put back last, so the caller sees it untouched by the
  // tracing in between.
  long end(long rc) {
    const int saved = errno;
    finish(rc, saved, "");
    errno = saved;
    return rc;
  }

 private:
  // Must stay declared before counted, whose initializer reads it: members are initialized in
  // declaration order.
  ShimState* s;
  bool counted;
  long number = -1;
  int fault_error = 0;
  bool stopped = false;

  Line prefixed() const {
    Line out;
    out.add("%ld %.*s", number, static_cast<int>(line.size), line.text);
    return out;
  }
  void finish(long rc, int error, const char* note) {
    if (!counted) return;
    Line out = prefixed();
    if (rc < 0)
      out.add(" = -1 %s%s", errno_name(error), note);
    else
      out.add(" = %ld", rc);
    // Reached after a stop only if the process was resumed rather than killed.
    if (stopped) out.add("  (continued)");
    emit(*s, out);
  }
};

const char* rename_flags(unsigned flags) {
  switch (flags) {
    case 0:
      return "0";
    case RENAME_NOREPLACE:
      return "RENAME_NOREPLACE";
    case RENAME_EXCHANGE:
      return "RENAME_EXCHANGE";
    default:
      return "other flags";
  }
}

#ifdef QUENBRELL_FS_SHIM_PRELOAD
// Runs when the library is loaded, before main. Unset variables leave the defaults, and an unknown
// medium name leaves native.
__attribute__((constructor)) void configure_from_environment() {
  const char* medium = std::getenv("QUENBRELL_FS");
  if (medium && std::strcmp(medium, "no_noreplace") == 0)
    process_state.medium = FsMedium::no_noreplace;
  else if (medium && std::strcmp(medium, "no_link") == 0)
    process_state.medium = FsMedium::no_link;
  if (const char* at = std::getenv("QUENBRELL_FS_AT")) process_state.fault.at = std::atol(at);
  if (const char* fault = std::getenv("QUENBRELL_FS_FAULT")) {
    // "stop" leaves the error at 0, which begin takes as the order to stop. Other text is read as
    // a number, so "13" injects errno 13.
    if (std::strcmp(fault, "EIO") == 0)
      process_state.fault.error = EIO;
    else if (std::strcmp(fault, "ENOSPC") == 0)
      process_state.fault.error = ENOSPC;
    else if (std::strcmp(fault, "stop") != 0)
      process_state.fault.error = std::atoi(fault);
  }
  if (const char* trace = std::getenv("QUENBRELL_FS_TRACE"))
    process_state.trace_fd = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  // Without "1" here nothing is counted until quenbrell_fs_shim_arm is called, which lets a
  // program do its preparations outside the numbering.
  const char* armed = std::getenv("QUENBRELL_FS_ARMED");
  process_state.armed = armed && std::strcmp(armed, "1") == 0;
  process_configured = true;
}
#endif

// O_TMPFILE shares bits with O_DIRECTORY, so the whole mask is compared. Testing for any common
// bit would take a plain opening of a folder for a creation.
bool creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// The four open wrappers meet here, each passing exactly one of the two function pointers, which
// also decides whether the folder descriptor is traced. Opens that create nothing bypass Call, so
// they take no number and can't be faulted.
int open_call(const char* what, int dirfd, const char* path, int flags, mode_t mode,
              int (*next_open)(const char*, int, ...),
              int (*next_openat)(int, const char*, int, ...)) {
  if (!creates(flags)) {
    return next_open ? next_open(path, flags, mode) : next_openat(dirfd, path, flags, mode);
  }
  Call c;
  if (c.traced()) {
    c.line.add("%s(", what);
    if (next_openat) {
      c.line.fd(dirfd);
      c.line.add(", ");
    }
    c.line.name(path);
    c.line.add(", %s%s)", (flags & O_EXCL) ? "O_CREAT|O_EXCL" : "O_CREAT",
               (flags & O_TRUNC) ? "|O_TRUNC" : "");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  return static_cast<int>(
      c.end(next_open ? next_open(path, flags, mode) : next_openat(dirfd, path, flags, mode)));
}

// The caller need pass a mode only when a file may be created, and reading an argument that wasn't
// passed is undefined.
mode_t mode_argument(int flags, va_list args) {
  return creates(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

const char* fs_medium_name(FsMedium medium) {
  switch (medium) {
    case FsMedium::native:
      return "native";
    case FsMedium::no_noreplace:
      return "no_noreplace";
    case FsMedium::no_link:
      return "no_link";
  }
  return "?";
}

// The state is filled in before it is published to the thread. Keeping the previous pointer lets
// scopes nest, the inner one counting from 0 by itself.
FsShimScope::FsShimScope(FsMedium medium, FsFault fault) : previous(thread_state) {
  auto* s = new ShimState;
  s->medium = medium;
  s->fault = fault;
  s->trace = new std::string;
  s->armed = true;
  thread_state = s;
}

// Frees whatever state is current on this thread, so scopes must end on the thread that opened
// them, innermost first.
FsShimScope::~FsShimScope() {
  ShimState* s = thread_state;
  thread_state = static_cast<ShimState*>(previous);
  delete s->trace;
  delete s;
}

// These accessors read the calling thread's current state, not one stored in the object, so they
// must be called on the scope's own thread while it is the innermost. The trace reference dies
// with the scope.
long FsShimScope::calls() const { return thread_state->calls.load(); }
bool FsShimScope::fault_reached() const { return thread_state->reached.load(); }
const std::string& FsShimScope::trace() const { return *thread_state->trace; }

extern "C" {

// Restarts the numbering at 0 for the process's set-up and leaves thread scopes alone. The
// counters are cleared before arming, so a call on another thread can't be numbered and then wiped
// out by the reset.
void quenbrell_fs_shim_arm() {
  process_state.calls = 0;
  process_state.reached = false;
  process_state.armed = true;
  if (process_state.trace_fd >= 0) write_raw(process_state.trace_fd, "-- armed\n", 9);
}

long quenbrell_fs_shim_calls() { return process_state.calls.load(); }

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  QUENBRELL_NEXT(renameat2);
  Call c;
  if (c.traced()) {
    c.line.add("renameat2(");
    c.line.fd(olddirfd);
    c.line.add(", ");
    c.line.name(oldpath);
    c.line.add(", ");
    c.line.fd(newdirfd);
    c.line.add(", ");
    c.line.name(newpath);
    c.line.add(", %s)", rename_flags(flags));
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  // EINVAL is how Linux reports rename flags that a file system doesn't support. Both emulated
  // media refuse here, no_link included. The fault is asked first, so a refused call still has its
  // number and can be stopped at.
  if (flags != 0 && c.medium() != FsMedium::native) return static_cast<int>(c.fail(EINVAL));
  return static_cast<int>(c.end(next_renameat2(olddirfd, oldpath, newdirfd, newpath, flags)));
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  QUENBRELL_NEXT(renameat);
  Call c;
  if (c.traced()) {
    c.line.add("renameat(");
    c.line.fd(olddirfd);
    c.line.add(", ");
    c.line.name(oldpath);
    c.line.add(", ");
    c.line.fd(newdirfd);
    c.line.add(", ");
    c.line.name(newpath);
    c.line.add(")");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  // No medium check: a rename without flags works on every emulated medium.
  return static_cast<int>(c.end(next_renameat(olddirfd, oldpath, newdirfd, newpath)));
}

int rename(const char* oldpath, const char* newpath) {
  QUENBRELL_NEXT(rename);
  Call c;
  if (c.traced()) {
    c.line.add("rename(");
    c.line.name(oldpath);
    c.line.add(", ");
    c.line.name(newpath);
    c.line.add(")");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  return static_cast<int>(c.end(next_rename(oldpath, newpath)));
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  QUENBRELL_NEXT(linkat);
  Call c;
  if (c.traced()) {
    c.line.add("linkat(");
    c.line.fd(olddirfd);
    c.line.add(", ");
    c.line.name(oldpath);
    c.line.add(", ");
    c.line.fd(newdirfd);
    c.line.add(", ");
    c.line.name(newpath);
    c.line.add(", %d)", flags);
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  // EPERM is the documented answer of a file system without hard links.
  if (c.medium() == FsMedium::no_link) return static_cast<int>(c.fail(EPERM));
  return static_cast<int>(c.end(next_linkat(olddirfd, oldpath, newdirfd, newpath, flags)));
}

int link(const char* oldpath, const char* newpath) {
  QUENBRELL_NEXT(link);
  Call c;
  if (c.traced()) {
    c.line.add("link(");
    c.line.name(oldpath);
    c.line.add(", ");
    c.line.name(newpath);
    c.line.add(")");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  if (c.medium() == FsMedium::no_link) return static_cast<int>(c.fail(EPERM));
  return static_cast<int>(c.end(next_link(oldpath, newpath)));
}

int unlinkat(int dirfd, const char* path, int flags) {
  QUENBRELL_NEXT(unlinkat);
  Call c;
  if (c.traced()) {
    c.line.add("unlinkat(");
    c.line.fd(dirfd);
    c.line.add(", ");
    c.line.name(path);
    c.line.add(", %s)", (flags & AT_REMOVEDIR) ? "AT_REMOVEDIR" : "0");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  return static_cast<int>(c.end(next_unlinkat(dirfd, path, flags)));
}

int unlink(const char* path) {
  QUENBRELL_NEXT(unlink);
  Call c;
  if (c.traced()) {
    c.line.add("unlink(");
    c.line.name(path);
    c.line.add(")");
  }
  if (const int e = c.begin()) return static_cast<int>(c.fail(e));
  return static_cast<int>(c.end(next_unlink(path)));
}

// The descriptor-only sync calls differ in name alone. The # operator turns that name into the
// trace text, and ## picks the matching next_ pointer.
#define QUENBRELL_FD_CALL(fn)                                        \
  int fn(int fd) {                                                   \
    QUENBRELL_NEXT(fn);                                              \
    Call c;                                                          \
    if (c.traced()) {                                                \
      c.line.add(#fn "(");                                           \
      c.line.fd(fd);                                                 \
      c.line.add(")");                                               \
    }                                                                \
    if (const int e = c.begin()) return static_cast<int>(c.fail(e)); \
    return static_cast<int>(c.end(next_##fn(fd)));                   \
  }
QUENBRELL_FD_CALL(fsync)
QUENBRELL_FD_CALL(fdatasync)
QUENBRELL_FD_CALL(syncfs)

ssize_t write(int fd, const void* data, size_t size) {
  QUENBRELL_NEXT(write);
  Call c;
  if (c.traced()) {
    c.line.add("write(");
    c.line.fd(fd);
    // The size is the one asked for. A short write shows in the result that end appends.
    c.line.add(", %zu bytes)", size);
  }
  if (const int e = c.begin()) return c.fail(e);
  return c.end(next_write(fd, data, size));
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  QUENBRELL_NEXT(pwrite);
  Call c;
  if (c.traced()) {
    c.line.add("pwrite(");
    c.line.fd(fd);
    c.line.add(", %zu bytes at %lld)", size, static_cast<long long>(offset));
  }
  if (const int e = c.begin()) return c.fail(e);
  return c.end(next_pwrite(fd, data, size, offset));
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  QUENBRELL_NEXT(pwrite64);
  Call c;
  if (c.traced()) {
    c.line.add("pwrite64(");
    c.line.fd(fd);
    c.line.add(", %zu bytes at %lld)", size, static_cast<long long>(offset));
  }
  if (const int e = c.begin()) return c.fail(e);
  return c.end(next_pwrite64(fd, data, size, offset));
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  QUENBRELL_NEXT(writev);
  Call c;
  if (c.traced()) {
    std::size_t size = 0;
    // Added up only for the trace. The vector itself is handed on unchanged.
    for (int i = 0; i < count; ++i) size += iov[i].iov_len;
    c.line.add("writev(");
    c.line.fd(fd);
    c.line.add(", %zu bytes)", size);
  }
  if (const int e = c.begin()) return c.fail(e);
  return c.end(next_writev(fd, iov, count));
}

int open(const char* path, int flags, ...) {
  QUENBRELL_NEXT(open);
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  // The null last argument selects the path-only form, so AT_FDCWD is neither used nor traced.
  return open_call("open", AT_FDCWD, path, flags, mode, next_open, nullptr);
}

int open64(const char* path, int flags, ...) {
  QUENBRELL_NEXT(open64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_call("open64", AT_FDCWD, path, flags, mode, next_open64, nullptr);
}

int openat(int dirfd, const char* path, int flags, ...) {
  QUENBRELL_NEXT(openat);
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_call("openat", dirfd, path, flags, mode, nullptr, next_openat);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  QUENBRELL_NEXT(openat64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_call("openat64", dirfd, path, flags, mode, nullptr, next_openat64);
}

}  // extern "C"
