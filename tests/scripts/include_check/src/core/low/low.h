/*
 * Declares the core low(), which high.cpp sees by way of high.h.
 */
#pragma once
int low();
