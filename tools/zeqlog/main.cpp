#include "tools/zeqlog/zeqlogcommands.h"

#include "platform/datetime.h"

#include <QStringList>
#include <iostream>

int main(int argc, char* argv[])
{
    std::ios::sync_with_stdio(false);
    zeq::ProcessFormatSettings();  // read the locale once, at start
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return zeq::RunZeqlog(arguments, std::cout, std::cerr);
}
