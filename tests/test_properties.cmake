# Read by ctest once it has listed the cases of a test program (tests/CMakeLists.txt): labels and
# scheduling case by case, by name. The names are PROGRAM.Suite.Case, with Prefix/ and /param where
# the case is one row of a table.

# More than about two seconds each on the 2-core machine, run alone: real images made by Debian's tools,
# joins of hundreds of MiB, the settings fuzzer, every priority level.
set(velkorSlow
    "^core\\.Tools/Layouts\\."
    "^core\\.LayoutMarks\\."
    "^core\\.IniFuzz\\."
    "^core\\.JoinWorker\\.ProgressReadDuringTheCopy"
    "^cli\\.Tools/SplitLayouts\\."
    "^cli\\.JoinFaultRivals\\."
    "^cli\\.RealIsoImage\\."
    "^cli\\.Levels/PriorityLevel\\."
    "^cli\\.DeclaredSize\\.")

# Cases that do more when run as root: they mount filesystems (tmpfs, ext4, XFS, FAT through fusefat),
# take user nobody's place to meet a permission or a priority an ordinary user is refused, or raise a
# priority; as another user they skip that part and say why.
set(velkorRoot
    "^core\\.Mounted/"
    "^core\\.ThreadPriority\\.(EveryLevel|ARefusal)"
    "^core\\.JoinWorkerPriority\\."
    "^core\\.JoinSteps\\.AFullTarget"
    "^core\\.FreeSpace\\.UnmeasurableWhenAFolderCannotBeSearched"
    "^core\\.PartBeyondGap\\."
    "^core\\.Sets/GapInUnlistableFolder\\."
    "^core\\.Ini/IniUnwritable\\..*/ReadOnly"
    "^core\\.Folders/SettingsLocationTable\\..*/ReadOnly"
    "^cli\\.Faults/JoinFault\\..*/FullVolume$"
    "^cli\\.JoinFaultLevels/"
    "^cli\\.Sets/UnlistableFolderGap\\."
    "^cli\\.CheckNeverSilent\\.APartTheCheckCannotRead"
    "^cli\\.GiSetJoin\\.(AReplacedOutputKeeps|AnOutputFolderThatCannotBeFlushed)"
    "^cli\\.Cases/Refusal\\..*/ReadOnly"
    "^window\\.JoinPage\\.ARefusedPriority"
    "^window\\.NavigationTest\\.AMeasuredVolumeTooSmall"
    "^window\\.Folders/SettingsOfAnInstalledProgram\\..*/ReadOnly")

# Nothing here needs a lock: run side by side (-j2 and -j4, several times) the cases collided nowhere, as
# each works in its own temporary folder and mounts there. The package test, which may install the package
# into /usr, runs alone (tests/CMakeLists.txt).

list(JOIN velkorSlow "|" velkorSlowPattern)
list(JOIN velkorRoot "|" velkorRootPattern)
foreach(velkorCase IN LISTS core_tests_TESTS cli_tests_TESTS window_tests_TESTS)
  string(REGEX MATCH "^[a-z]+" velkorLabels "${velkorCase}")
  if(velkorCase MATCHES "${velkorSlowPattern}")
    list(APPEND velkorLabels slow)
  endif()
  if(velkorCase MATCHES "${velkorRootPattern}")
    list(APPEND velkorLabels root)
  endif()
  set_tests_properties("${velkorCase}" PROPERTIES LABELS "${velkorLabels}")
endforeach()
