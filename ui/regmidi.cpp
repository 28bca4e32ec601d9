// The program start: the application, the dialog as its main window, the message loop.
#include <QApplication>
#include <QFont>

#include "ui/rgl_main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The dialog asks for a Japanese proportional gothic; Debian packages IPAPGothic.
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
    TForm1 form;
    Form1 = &form;
    form.show();
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
