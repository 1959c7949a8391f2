// The resident renderer: Ghostscript's own library, loaded and relocated
// once, serving the converter's renderer runs (platform/forkserver). Each
// run is a fresh process forked from this one that does what the console
// program does with the same words: a new interpreter, the words as its
// command line, its exit status as the console program gives it. So the
// run's output, messages and exit code are the console program's, and what
// a run does to its interpreter dies with its process.
#include "platform/forkserver.h"

#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

int RenderOnce(const std::vector<std::string>& words) {
  // The interpreter grows its heap in small steps, each a system call:
  // a run takes its heap in large ones and keeps what it freed.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  void* instance = nullptr;
  if (gsapi_new_instance(&instance, nullptr) < 0) return 1;
  int code = gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8);
  if (code == 0) code = gsapi_init_with_args(instance, static_cast<int>(words.size()), argv.data());
  const int exitCode = gsapi_exit(instance);
  if (code == 0 || code == gs_error_Quit) code = exitCode;
  gsapi_delete_instance(instance);
  // The console program's exit statuses.
  switch (code) {
    case 0:
    case gs_error_Info:
    case gs_error_Quit: return 0;
    case gs_error_Fatal: return 1;
    default: return 255;
  }
}

}  // namespace

int main() { return platform::forkserver::Serve(platform::forkserver::kControlFd, RenderOnce); }
