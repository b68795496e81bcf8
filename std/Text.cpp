#include "std/Text.h"
