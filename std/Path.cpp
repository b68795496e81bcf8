#include "std/Path.h"
