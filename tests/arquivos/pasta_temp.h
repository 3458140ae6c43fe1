// A fresh folder for one test, removed afterwards, and small file helpers.
#pragma once

#include "suporte/apoio.h"
