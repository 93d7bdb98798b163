#pragma once

#include <string>

// Ids of the localized texts in the string tables, as the decimal text that
// Misc::getString / LauncherPlatform::getString take. Same per-translation-
// unit instancing as the launcher constants.
//
// 100..132: texts of the launcher's screens and dialogs; 200, 201: failed
// launcher updates; 300..315: failed game operations. The two message ranges
// are read through the error catalogue, except 313 (install-path check).
namespace ZELK::Core {

const std::string stringId50 = "50";  // main window title
const std::string stringId58 = "58";  // main window class name
const std::string stringId100 = "100";
const std::string stringId101 = "101";
const std::string stringId102 = "102";
const std::string stringId103 = "103";
const std::string stringId104 = "104";
const std::string stringId105 = "105";
const std::string stringId106 = "106";
const std::string stringId107 = "107";
const std::string stringId108 = "108";
const std::string stringId109 = "109";
const std::string stringId110 = "110";
const std::string stringId111 = "111";
const std::string stringId112 = "112";
const std::string stringId113 = "113";
const std::string stringId114 = "114";
const std::string stringId115 = "115";
const std::string stringId116 = "116";
const std::string stringId117 = "117";
const std::string stringId118 = "118";
const std::string stringId119 = "119";
const std::string stringId120 = "120";  // the word "Error Code"
const std::string stringId121 = "121";
const std::string stringId122 = "122";
const std::string stringId123 = "123";
const std::string stringId124 = "124";
const std::string stringId125 = "125";
const std::string stringId126 = "126";
const std::string stringId127 = "127";
const std::string stringId128 = "128";
const std::string stringId129 = "129";
const std::string stringId130 = "130";
const std::string stringId131 = "131";
const std::string stringId132 = "132";
const std::string stringId200 = "200";
const std::string stringId201 = "201";
const std::string stringId300 = "300";
const std::string stringId301 = "301";
const std::string stringId302 = "302";
const std::string stringId303 = "303";
const std::string stringId304 = "304";
const std::string stringId305 = "305";
const std::string stringId306 = "306";
const std::string stringId307 = "307";
const std::string stringId308 = "308";
const std::string stringId309 = "309";
const std::string stringId310 = "310";
const std::string stringId311 = "311";
const std::string stringId312 = "312";
const std::string stringId313 = "313";
const std::string stringId314 = "314";
const std::string stringId315 = "315";

}  // namespace ZELK::Core
