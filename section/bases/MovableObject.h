// An object that can be sent and received over a host data channel: the second view of every
// section.
#pragma once

class DataChannel;
class ObjectBroker;
class Information;

// The order of the virtual operations is the host's interface.
class MovableObject {
 public:
  MovableObject(int objectClassTag, int objectDbTag = 0) : classTag(objectClassTag), dbTag(objectDbTag) {}
  virtual ~MovableObject() = default;

  // Text owned by the library.
  virtual const char* getClassTypeName() const;
  virtual int sendSelf(int commitTag, DataChannel& channel) = 0;
  virtual int recvSelf(int commitTag, DataChannel& channel, ObjectBroker& broker) = 0;

  // Parameter and variable hooks for hosts that update objects by name; nothing here uses them.
  virtual int bindParameter(const char** argv, int argc, Information& info);  // -1
  virtual int applyParameter(int parameterID, Information& info);             // 0
  virtual int selectParameter(int parameterID);                               // 0
  virtual int putVariable(const char* name, Information& info);               // -1
  virtual int fetchVariable(const char* name, Information& info);             // -1

  int getClassTag() const { return classTag; }
  int getDbTag() const { return dbTag; }

 private:
  int classTag;
  int dbTag;
};
