#include "driver/run.h"

#include "driver/console.h"

const char* const BannerLines[4] = {
    "Programma per la proiezione di immagini bitmap su superfici generiche",
    "e contro-proiezione su superficie piana da altro centro di proiezione",
    "surfproj 0.1.0",
    "Free software under the MIT licence; no warranty.",
};

void RunProjection() {
  for (const char* line : BannerLines) WriteConsoleLine(line);
  WriteConsoleLine("");
}
