#include "app/writer_dialog.h"
