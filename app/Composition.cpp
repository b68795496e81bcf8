#include "app/Composition.h"
