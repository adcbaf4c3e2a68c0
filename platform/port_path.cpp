#include "port_path.h"
