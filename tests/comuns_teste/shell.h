// Running a shell command line from a test, and quoting a word for it.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "suporte/apoio.h"

namespace teste {

// s between single quotes, as one word of a shell command line.
inline std::string Citar(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Runs a shell command line: its exit code (-1 when it did not exit by itself) and its
// standard output and error together in texto.
inline Saida Rodar(const std::string& comando) {
  std::string cmd = comando + " 2>&1";
  FILE* f = ::popen(cmd.c_str(), "r");
  Saida s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.texto.append(buf, n);
  int st = ::pclose(f);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

}  // namespace teste
