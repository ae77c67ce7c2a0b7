#include "app/Startup.h"

int main(int argc, char** argv)
{
    return lumora::run(argc, argv);
}
