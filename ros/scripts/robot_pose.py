#!/usr/bin/python3
"""Publishes a fixed robot pose as a static transform: robot_pose.py X Y YAW [FRAME ROBOT_FRAME].

For trying kelgrid_node without a robot: the node places the footprint at FRAME -> ROBOT_FRAME
(default map -> base_link).
"""
import math
import sys

import rospy
import tf2_ros
from geometry_msgs.msg import TransformStamped


def main():
    args = rospy.myargv(sys.argv)[1:]
    if len(args) not in (3, 5):
        sys.exit("usage: robot_pose.py X Y YAW [FRAME ROBOT_FRAME]")
    x, y, yaw = (float(a) for a in args[:3])
    frame, robot_frame = args[3:5] if len(args) == 5 else ("map", "base_link")
    rospy.init_node("kelgrid_robot_pose", anonymous=True, disable_signals=False)
    t = TransformStamped()
    t.header.stamp = rospy.Time.now()
    t.header.frame_id = frame
    t.child_frame_id = robot_frame
    t.transform.translation.x = x
    t.transform.translation.y = y
    t.transform.rotation.z = math.sin(yaw / 2)
    t.transform.rotation.w = math.cos(yaw / 2)
    broadcaster = tf2_ros.StaticTransformBroadcaster()
    broadcaster.sendTransform(t)
    rospy.spin()


if __name__ == "__main__":
    main()
