/*
 * Declares the base low(), which chip() calls through the include in chip.h.
 */
#pragma once
int low();
