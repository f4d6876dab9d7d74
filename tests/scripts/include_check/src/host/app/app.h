/*
 * Declares app() without pulling in the chip headers its definition needs.
 */
#pragma once
int app();
