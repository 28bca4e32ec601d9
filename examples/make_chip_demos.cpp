// Writes the example pieces of the other VGM chips: make_chip_demos FOLDER
// (FOLDER/megadrive.vgm, pc88.vgm, pc98.vgm, msx.vgm, mastersystem.vgm, nes.vgm, gameboy.vgm,
// pcengine.vgm, msx-scc.vgm, neogeo.vgm, megadrive-drums.vgm, pc98-rhythm.vgm, arcade-twin.vgm,
// msxmusic.vgm, opl.vgm, opl2.vgm, msxaudio.vgm, opl3.vgm, arcade.vgm).
#include <exception>
#include <iostream>
#include <string>

#include "examples/ChipDemos.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_chip_demos FOLDER\n";
        return 2;
    }
    try {
        for (const regmidi::ChipDemo& demo : regmidi::ChipDemos()) {
            const std::string path = std::string(argv[1]) + "/" + demo.name + ".vgm";
            demo.vgm.Save(path);
            std::cout << path << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
