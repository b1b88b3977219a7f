// A small window for the control-label test: a button, a check box and a
// text field, titled by the first argument.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(app.arguments().value(1, QStringLiteral("Accessible test window")));
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QPushButton(QStringLiteral("Save"), &window));
    column->addWidget(new QCheckBox(QStringLiteral("Remember  me"), &window));
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("Secret field"));
    column->addWidget(field);
    window.resize(320, 160);
    window.show();
    return app.exec();
}
