#pragma once

int app();
