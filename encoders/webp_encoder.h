#pragma once
#include "app/options.h"

void encode_webp(const Options& options);
