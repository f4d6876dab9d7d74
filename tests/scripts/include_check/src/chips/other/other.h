/*
 * Declares other() and includes nothing, so it brings no further declarations along.
 */
#pragma once
int other();
