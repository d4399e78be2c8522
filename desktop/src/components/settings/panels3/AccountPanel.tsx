// 账户: avatar and nickname, the data export, clearing all data, about.
import { useEffect, useState } from 'react';
import { useApp } from '../../../state/store';
import { localStorageOrNull } from '../../../lib/storage';
import { downloadText, pickDataUrl } from '../../../lib/system';
import { avatarLetter, clearAllData, nicknameOf, profilePatch, readAvatar, storeAvatar } from '../../../lib/account';
import { DATA_EXPORT_NAME, dataExportText } from '../../../lib/data-export';
import { AboutRow } from './fields';
import { Row, SectionCard, useDraft, useSettings, type PanelProps } from '../shared';

export const APP_VERSION = '0.1.0';
export const CLEAR_ALL_QUESTION = '清除所有数据？记忆与本地配置将被删除，无法恢复。';
export const AVATAR_NOT_STORED = '头像过大，未能存入本地存储：仅本次显示';

export function AccountPanel(_props: PanelProps) {
  const { config, loaded, save, flash } = useSettings();
  const { health, memory, loadMemory, rpcCall, setPairOpen } = useApp();
  const [avatar, setAvatar] = useState(() => readAvatar(localStorageOrNull()));
  const [nickname, setNickname] = useDraft(nicknameOf);

  useEffect(() => {
    void loadMemory();
  }, [config, loadMemory]);

  const changeAvatar = async () => {
    const url = await pickDataUrl('image/*');
    if (url === null) return;
    if (!url.startsWith('data:image/')) {
      flash('请选择图片文件');
      return;
    }
    setAvatar(url);
    flash(storeAvatar(localStorageOrNull(), url) ? '头像已更新' : AVATAR_NOT_STORED);
  };

  const clearAll = () => {
    if (!window.confirm(CLEAR_ALL_QUESTION)) return;
    clearAllData(memory, rpcCall, localStorageOrNull());
    flash('清除请求已执行（记忆删除为异步）');
  };

  return (
    <>
      <SectionCard title="个人资料">
        <div className="account-id">
          <button
            type="button"
            className="account-avatar-wrap"
            title="修改头像"
            aria-label="修改头像"
            onClick={() => void changeAvatar()}
          >
            {avatar ? (
              <img className="account-avatar-img" src={avatar} alt="" />
            ) : (
              <span className="account-avatar mono">{avatarLetter(nickname)}</span>
            )}
            <span className="account-avatar-edit">修改头像</span>
          </button>
          <input
            className="field-input account-nickname"
            placeholder="昵称"
            aria-label="昵称"
            value={nickname}
            onChange={(e) => setNickname(e.target.value)}
          />
          <button
            type="button"
            className="btn btn-primary btn-sm lift"
            disabled={!loaded}
            onClick={() => void save(profilePatch(config, nickname), '资料已保存')}
          >
            保存
          </button>
        </div>
      </SectionCard>

      <SectionCard title="数据">
        <Row title="数据导出" hint="导出全部配置与记忆为 JSON（真实下载）">
          <button
            type="button"
            className="btn btn-ghost btn-sm lift"
            onClick={() => {
              downloadText(DATA_EXPORT_NAME, dataExportText(config, memory, new Date()), 'application/json');
              flash('数据已导出');
            }}
          >
            导出全部数据
          </button>
        </Row>
        <Row title="清除所有数据" hint="删除全部记忆与本地配置，无法恢复">
          <button type="button" className="btn btn-danger btn-sm lift" onClick={clearAll}>
            清除所有数据
          </button>
        </Row>
      </SectionCard>

      <SectionCard title="关于">
        <div className="about-grid">
          <AboutRow label="应用版本" value={APP_VERSION} />
          <AboutRow label="内核版本" value={health?.kernel_version || '未连接'} />
          <AboutRow label="运行模式" value="本地内核" mono={false} />
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn-ghost lift" onClick={() => setPairOpen(true)}>
            配对 / 二维码
          </button>
        </div>
      </SectionCard>
    </>
  );
}
