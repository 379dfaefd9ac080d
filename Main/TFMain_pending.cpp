// Handlers whose behaviour is still to be written; each is already bound to its control.
#include "Main/TFMain.h"

namespace velkor {


} // namespace velkor
