// Handlers whose behaviour is still to be written; each is already bound to its control.
#include "Main/TFMain.h"

namespace velkor {

void TFMain::Label15Click(QObject*) {}
void TFMain::Label16Click(QObject*) {}
void TFMain::Label17Click(QObject*) {}
void TFMain::Label32Click(QObject*) {}
void TFMain::donnateToMe(QObject*) {}
void TFMain::Button1Click(QObject*) {}
void TFMain::Button2Click(QObject*) {}
void TFMain::Button3Click(QObject*) {}
void TFMain::Button4Click(QObject*) {}
void TFMain::Button5Click(QObject*) {}
void TFMain::Button7Click(QObject*) {}
void TFMain::Label10Click(QObject*) {}
void TFMain::Label33Click(QObject*) {}
void TFMain::Label6Click(QObject*) {}
void TFMain::Label7Click(QObject*) {}
void TFMain::Label8Click(QObject*) {}
void TFMain::Label9Click(QObject*) {}
void TFMain::Button9Click(QObject*) {}
void TFMain::Pause(QObject*) {}
void TFMain::Button10Click(QObject*) {}
void TFMain::AbortThread(QObject*) {}
void TFMain::TrackBar1Change(QObject*) {}
void TFMain::ConcatDone() {}

} // namespace velkor
