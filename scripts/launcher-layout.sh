# What an installation consists of; sourced by install-launcher.sh and
# uninstall-launcher.sh so that both name the same things.

# The programs the installer delivers, by their file names.
launcher_programs=(Zelk_Updater Zelk_Launcher QuillmereLauncherAgent QuillmereLauncherHelper
                   QuillmereRemoteLauncherAgent webview.subprocess libZELKUIFramework.so)
launcher_uninstall_key='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QuillmereLauncher_is1'
launcher_scheme_command_key='zelklauncher\shell\open\command'
# Log-on entries the agents write for themselves (XDG autostart, "<name>.desktop").
launcher_logon_tasks=("QuillmereLauncherAgent Task" "QuillmereRemoteLauncherAgent Task")
