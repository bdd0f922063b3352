#pragma once
// A test process that runs from a folder of its own. kavriapp keeps its
// settings file, its working folder and the viewer it starts beside its
// executable (QCoreApplication::applicationDirPath()), which in a test is the
// test program: processes of one test program running side by side would
// share them. So the process that was started links its executable into a new
// folder beside it, runs that link as a child and removes the folder when the
// child ends.
namespace kavritest {

// In the process that was started: runs the child and gives the exit status
// to end with (the child's, or -1 when the folder could not be made and this
// process should run the tests itself, where it is). In the child: returns -1
// at once, and this process runs the tests.
int runFromOwnFolder(char** argv);

} // namespace kavritest
