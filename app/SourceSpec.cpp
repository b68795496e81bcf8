#include "app/SourceSpec.h"
