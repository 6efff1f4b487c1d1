#pragma once
// The stored override record lives with the input records, which repair it; this header is
// here so that the settings' parts are found in one folder.
#include "input/records/ButtonBinding.h"
