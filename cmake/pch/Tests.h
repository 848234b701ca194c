// Precompiled for the test executables: the standard headers and the test framework.
#pragma once

#include "StandardLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
