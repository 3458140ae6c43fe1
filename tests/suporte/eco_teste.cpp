// A small program the process tests start, and the wizard's tests in place of a tool.
// Commands run in order:
//   print TEXT   writes TEXT to stdout with \r \n \0 \\ and \xHH escapes decoded
//                (suporte/escapes.h), then flushes
//   eprint TEXT  the same to stderr
//   sleep MS     waits
//   stdin        copies standard input to standard output
//   args         prints every following argument as [arg] on its own line, then stops
//   flood N      prints N numbered lines
//   repeat N TEXT writes TEXT (escapes decoded) N times, then flushes
//   pwd          prints the current folder
//   lock FILE MS takes an exclusive flock on FILE, prints "ok" and a line end, holds the lock
//                for MS milliseconds, then lets it go
//   exit CODE    exits with CODE
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "suporte/escapes.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string cmd = argv[i];
    if ((cmd == "print" || cmd == "eprint") && i + 1 < argc) {
      std::string t = teste::DecodificarEscapes(argv[++i]);
      FILE* f = cmd == "print" ? stdout : stderr;
      fwrite(t.data(), 1, t.size(), f);
      fflush(f);
    } else if (cmd == "sleep" && i + 1 < argc) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
    } else if (cmd == "stdin") {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) fwrite(buf, 1, n, stdout);
      fflush(stdout);
    } else if (cmd == "args") {
      for (int k = i + 1; k < argc; ++k) printf("[%s]\n", argv[k]);
      fflush(stdout);
      return 0;
    } else if (cmd == "flood" && i + 1 < argc) {
      long n = std::strtol(argv[++i], nullptr, 10);
      for (long k = 0; k < n; ++k) printf("linha %ld\n", k);
      fflush(stdout);
    } else if (cmd == "repeat" && i + 2 < argc) {
      const long n = std::strtol(argv[i + 1], nullptr, 10);
      const std::string t = teste::DecodificarEscapes(argv[i + 2]);
      std::string bloco;
      for (long k = 0; k < n; ++k) {
        bloco += t;
        if (bloco.size() >= 65536) {
          fwrite(bloco.data(), 1, bloco.size(), stdout);
          bloco.clear();
        }
      }
      fwrite(bloco.data(), 1, bloco.size(), stdout);
      fflush(stdout);
      i += 2;
    } else if (cmd == "pwd") {
      char buf[4096];
      if (getcwd(buf, sizeof buf)) printf("%s\n", buf);
      fflush(stdout);
    } else if (cmd == "lock" && i + 2 < argc) {
      int fd = open(argv[i + 1], O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) return 3;
      printf("ok\n");
      fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(argv[i + 2], nullptr, 10)));
      flock(fd, LOCK_UN);
      close(fd);
      i += 2;
    } else if (cmd == "exit" && i + 1 < argc) {
      return static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    }
  }
  return 0;
}
