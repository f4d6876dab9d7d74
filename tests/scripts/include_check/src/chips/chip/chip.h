/*
 * Declares chip() and makes the base low() visible to its includers.
 */
#pragma once

#include "base/low/low.h"

int chip();
