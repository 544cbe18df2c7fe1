#pragma once
#include "app/options.h"

void encode_mp4(const Options& options);
