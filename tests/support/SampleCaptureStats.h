// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The statistics of samples/capture.mid as korvane-decode --stats prints them, and as the History's
// Statistics page copies them.

inline constexpr const char *kSampleCaptureStats =
    "NM\t14/39\t2\t50.000\t75.000\tA 05 ok      NM info lights - 8 bytes\n"
    "NM\tnote-on\t2\t175.000\t200.000\tnote on\n"
    "NM\t00/01\t1\t25.000\t25.000\t- -  -       I Am reply vers = 3.04\n"
    "NM\t05\t1\t100.000\t100.000\t- -  -       unknown opcode : 05 (in sysex : 14)\n"
    "NM\t14/05\t1\t225.000\t225.000\t- 05 ok      NM info voice counts (#1,#2,#3,#4)\n"
    "NM\t16\t1\t400.000\t400.000\tA 00 ok      Ack, or data ..\n"
    "NM\t17/P41/14\t1\t375.000\t375.000\t- -  ok      pm get patch list from (#130)\n"
    "NM\t1E/01\t1\t275.000\t275.000\tA 05 ok          ext. synth settings slots_active(AB--) "
    "active_slot(A) voice_counts(#4,#2,#0,#0) 02 8A F8 78 43 FE A0 4C 61 62 20 31 00 00 00 11 "
    "00 02 00 13 00 07 0C 09 00 05 04 02 00 00 00 \n"
    "NM\t1E/25\t1\t350.000\t350.000\tB 05 ok          section info 1 (poly) ??\n"
    "NM\t1F/10\t1\t300.000\t300.000\tC 05 ok      patch settings See tabsheet 'Slot C'\n"
    "NM\t1F/P41\t1\t250.000\t250.000\t- -  ok      synth settings 00 8A F8 78 43 FE A0 4C 61 "
    "62 20 31 00 00 00 11 00 02 00 13 00 \n"
    "NM\tcontrol-change\t1\t425.000\t425.000\tcontrol change\n"
    "NM\tnote-off\t1\t500.000\t500.000\tnote off\n"
    "NM\tpitch-bend\t1\t475.000\t475.000\tpitch bend\n"
    "NM\tprogram-change\t1\t450.000\t450.000\tprogram change\n"
    "pc\t00/00\t1\t0.000\t0.000\t- -  -       I Am req   vers = 3.04\n"
    "pc\t13/40\t1\t150.000\t150.000\tB 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\n"
    "pc\t17/26\t1\t325.000\t325.000\tA 05 ok      knob assign change pedal\n"
    "pc\t17/P41/0A\t1\t125.000\t125.000\tA -  ok      pm request patch (#1,#2,#3)\n";
