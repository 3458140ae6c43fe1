// A small program that carries a Firebird build string and sleeps: the tests replace a copy of
// it while it runs.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

static const char kBuild[] = "LI-V9.8.7.6543 Firebird 9.8";

int main(int argc, char** argv) {
  if (argc > 2) std::fputs(kBuild, stdout);
  unsigned segundos = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 30;
  ::sleep(segundos);
  return 0;
}
