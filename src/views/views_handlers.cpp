// Views handlers: being written.
#include "app/tform2.h"

void TForm2::tableau() {}
void TForm2::stat() {}
void TForm2::moyenneclasse() {}
void TForm2::print() {}
