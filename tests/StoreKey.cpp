// lumora_store_key TARGET KEY: puts a key into the system credential store, as the program's own save does.
#include "platform/CredentialStore.h"

#include <cstdio>

using namespace lumora;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: lumora_store_key TARGET KEY\n", stderr);
        return 2;
    }
    const auto refused = lumora::platform::writeCredential(QString::fromUtf8(argv[1]), QByteArray(argv[2]));
    if (refused)
        std::fprintf(stderr, "%s\n", refused->toUtf8().constData());
    return refused ? 1 : 0;
}
