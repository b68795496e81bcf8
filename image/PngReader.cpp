#include "image/PngReader.h"
