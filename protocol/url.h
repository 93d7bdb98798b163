#pragma once

// The URL type lives in the core, where the command-line manager shares it.
#include "core/url.h"
