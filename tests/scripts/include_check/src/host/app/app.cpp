#include "host/app/app.h"

#include "core/high/high.h"

int app() {
  return high();
}
