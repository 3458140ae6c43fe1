// Helpers of the job tests: a temporary folder per test, whole-file reads and writes, and
// running a program with its output collected.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

namespace teste {}  // namespace teste
