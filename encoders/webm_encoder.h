#pragma once
#include "app/options.h"

void encode_webm(const Options& options);
