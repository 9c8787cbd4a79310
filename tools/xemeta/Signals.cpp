#include "Signals.h"

#include <signal.h>

#include <cerrno>
#include <csignal>

#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

namespace {

#ifdef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// Async-signal-safe throughout: the library's removal is, and so are
// signal() and raise(). errno is kept for the code the signal interrupted,
// should the process outlive the handler (a signal its host ignores).
void RemoveAndEnd(int signal_number) {
  const int saved_errno = errno;
  xemetadata::RemoveUnfinishedFiles();
#ifdef _WIN32
  std::signal(signal_number, SIG_DFL);
#endif
  // The default action is back (SA_RESETHAND); the signal, blocked while
  // this runs, ends the process as the handler returns.
  std::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void RemoveUnfinishedFilesOnSignals() {
#ifdef _WIN32
  for (int signal_number : kSignals) std::signal(signal_number, RemoveAndEnd);
#else
  struct sigaction action = {};
  action.sa_handler = RemoveAndEnd;
  action.sa_flags = SA_RESETHAND;
  // The others wait too: one handler interrupting another could end the
  // process before the first removed its files.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
#endif
}

}  // namespace xemeta_tool
