// Class workbook handlers: being written.
#include "app/tform2.h"

void TForm2::creerxls() {}
void TForm2::ouvrirxsl() {}
void TForm2::enregistrxls() {}
void TForm2::exit1Click() {}
void TForm2::enregeleve() {}
void TForm2::transfert() {}
