#pragma once
#include "platform/Failure.h"
