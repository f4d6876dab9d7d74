/*
 * Declares high() and passes the core low() declaration on to its includers.
 */
#pragma once

#include "core/low/low.h"

int high();
