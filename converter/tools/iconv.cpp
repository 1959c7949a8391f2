// iconv: converts a text file between character sets onto standard output.
//
//   iconv [-s] [-c] -f <source set> -t <target set> <file>
//
// -s keeps quiet about invalid input (the program still fails on it), -c
// leaves out characters the target set cannot hold. The file is read whole
// and bounded in size.
#include "platform/fs.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kMaxInput = size_t(256) << 20;

int Usage() {
  std::fprintf(stderr, "usage: iconv [-s] [-c] -f <source set> -t <target set> <file>\n");
  return 2;
}

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(1, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false, dropUnmappable = false;
  std::string from, to, file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-s") {
      silent = true;
    } else if (a == "-c") {
      dropUnmappable = true;
    } else if (a == "-f" && i + 1 < argc) {
      from = argv[++i];
    } else if (a == "-t" && i + 1 < argc) {
      to = argv[++i];
    } else if (file.empty() && !a.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (from.empty() || to.empty() || file.empty()) return Usage();
  std::string why;
  const auto input = platform::fs::ReadFile(file, kMaxInput, &why);
  if (!input) {
    std::fprintf(stderr, "iconv: %s\n", why.c_str());
    return 1;
  }
  const std::string target = dropUnmappable ? to + "//IGNORE" : to;
  iconv_t cd = ::iconv_open(target.c_str(), from.c_str());
  if (cd == iconv_t(-1)) {
    std::fprintf(stderr, "iconv: conversion from %s to %s is not supported\n", from.c_str(), to.c_str());
    return 1;
  }
  char* in = const_cast<char*>(input->data());
  size_t inLeft = input->size();
  std::string out(4096, '\0');
  int status = 0;
  for (;;) {
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t r = ::iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
    const bool more = r == size_t(-1) && errno == E2BIG;
    if (!WriteAll(out.data(), out.size() - outLeft)) {
      status = 1;
      break;
    }
    if (more) continue;
    if (r == size_t(-1)) {
      if (!silent) std::fprintf(stderr, "iconv: invalid input at byte %zu\n", input->size() - inLeft);
      status = 1;
    }
    if (inLeft == 0 || status != 0) {
      if (status == 0) {
        // Flush any shift state the target needs.
        outPtr = out.data();
        outLeft = out.size();
        ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        if (!WriteAll(out.data(), out.size() - outLeft)) status = 1;
      }
      break;
    }
  }
  ::iconv_close(cd);
  return status;
}
