#include "std/StdFile.h"
