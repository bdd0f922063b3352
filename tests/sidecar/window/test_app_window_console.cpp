#include "qtestmain.h"
#include "windowbench.h"
class X : public QObject { Q_OBJECT };
KAVRI_QTEST_MAIN(X)
#include "test_app_window_console.moc"
